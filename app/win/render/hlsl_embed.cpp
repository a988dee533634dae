// Build-time tool: compiles HLSL files with D3DCompile (entry point "main")
// and writes their bytecode as byte arrays into one header.
//   hlsl_embed OUT.h PRELUDE NAME=FILE:TARGET ...
// A shader whose target starts with "ps" is compiled after the prelude's
// text. Any compiler error fails the run with the compiler's message.
#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Turns a list of HLSL files into one C++ header of bytecode arrays. The prelude is read once,
// then each NAME=FILE:TARGET argument is split, loaded, compiled and appended to a header held in
// memory. The output file is opened only after the last shader has compiled, so an earlier failure
// leaves an existing header as it was. Exit code 2 means a malformed command line, 1 a file or
// compile failure.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hlsl_embed OUT.h PRELUDE NAME=FILE:TARGET ...\n");
    return 2;
  }
  std::string prelude;
  if (!read_file(argv[2], prelude)) {
    std::fprintf(stderr, "hlsl_embed: can't read %s\n", argv[2]);
    return 1;
  }
  std::ostringstream header;
  header << "// Made at build time by hlsl_embed from the HLSL files beside it.\n#pragma once\n\n"
            "#include <cstdint>\n\nnamespace velk::app::render::shaders {\n";
  for (int i = 3; i < argc; ++i) {
    const std::string spec = argv[i];
    // The first '=' and the last ':' are the separators, so a drive letter survives:
    // a=C:\p.hlsl:ps_5_0 gives a, C:\p.hlsl and ps_5_0.
    const size_t eq = spec.find('='), colon = spec.rfind(':');
    if (eq == std::string::npos || colon == std::string::npos || colon < eq) {
      std::fprintf(stderr, "hlsl_embed: bad shader %s\n", spec.c_str());
      return 2;
    }
    const std::string name = spec.substr(0, eq), file = spec.substr(eq + 1, colon - eq - 1),
                      target = spec.substr(colon + 1);
    std::string source;
    if (!read_file(file, source)) {
      std::fprintf(stderr, "hlsl_embed: can't read %s\n", file.c_str());
      return 1;
    }
    // Prepending moves the shader's own lines down, so line numbers in compiler messages count the
    // prelude's lines too.
    if (target.rfind("ps", 0) == 0) source = prelude + "\n" + source;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // The path only labels messages here; with no include handler, an #include in the source fails
    // to compile.
    const HRESULT hr = D3DCompile(source.data(), source.size(), file.c_str(), nullptr, nullptr, "main",
                                  target.c_str(), D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (FAILED(hr) || !code) {
      std::fprintf(stderr, "hlsl_embed: %s: 0x%08x\n%s\n", file.c_str(), unsigned(hr),
                   errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
      if (errors) errors->Release();
      return 1;
    }
    if (errors) errors->Release();
    const auto* bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    const size_t size = code->GetBufferSize();
    header << "\ninline constexpr uint8_t " << name << "[" << size << "] = {";
    // Without the cast the stream would write characters instead of numbers. A row holds 16
    // values, so 20 bytes give rows of 16 and 4.
    for (size_t b = 0; b < size; ++b) header << (b % 16 ? " " : "\n    ") << unsigned(bytes[b]) << ",";
    header << "\n};\n";
    code->Release();
  }
  header << "\n}  // namespace velk::app::render::shaders\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << header.str();
  return out ? 0 : 1;
}
