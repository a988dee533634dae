// The Windows-side tests' main. Once the results are printed the process
// ends at once: the exit Wine runs otherwise (library detach, then the
// static destructors of Mesa, the X driver and the drawing libraries) can
// take longer on a loaded machine than wineserver waits before it kills a
// process that is ending, which turned passing runs into status 137.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  _exit(result);
}
