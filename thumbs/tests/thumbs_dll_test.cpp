#include <windows.h>
TEST(ThumbsDll, Placeholder) {}
