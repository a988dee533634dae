// Mesa's software renderer as a reference block decoder (BCn, ETC2, EAC):
// blocks uploaded with glCompressedTexImage2D on a surfaceless EGL context
// and read back as RGBA floats. Test-only; one context per process, used from one thread.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/decode/bcn.h"

namespace velk::image::testing {

class MesaReadback {
 public:
  // The process's context, or null (with why_not() saying why) when EGL
  // cannot give one.
  static MesaReadback* get() {
    static MesaReadback instance;
    return instance.ok_ ? &instance : nullptr;
  }
  static std::string why_not() {
    get();
    return reason();
  }

  // The blocks as Mesa reads them: width x height x 4 floats, or nothing
  // when the upload fails.
  std::optional<std::vector<float>> decode(BcFormat format, uint32_t width, uint32_t height,
                                           std::span<const uint8_t> blocks) {
    return decode_gl(internal_format(format), width, height, blocks);
  }

  // The same for any compressed format Mesa knows by its GL internal format
  // (ETC2 and EAC among them).
  std::optional<std::vector<float>> decode_gl(GLenum internal_format, uint32_t width, uint32_t height,
                                              std::span<const uint8_t> blocks) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal_format, GLsizei(width), GLsizei(height), 0,
                           GLsizei(blocks.size()), blocks.data());
    std::optional<std::vector<float>> out;
    if (glGetError() == GL_NO_ERROR) {
      out.emplace(size_t(width) * height * 4);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out->data());
      if (glGetError() != GL_NO_ERROR) out.reset();
    }
    glDeleteTextures(1, &texture);
    return out;
  }

 private:
  MesaReadback() {
    const char* why = start();
    if (why) reason() = why;
    ok_ = why == nullptr;
  }
  // Null on success, else what failed.
  const char* start() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return "no eglGetPlatformDisplayEXT";
    display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor))
      return "no surfaceless EGL display";
    if (!eglBindAPI(EGL_OPENGL_API)) return "no desktop OpenGL API";
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT) return "no EGL context";
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return "context not current";
    return nullptr;
  }
  static std::string& reason() {
    static std::string r;
    return r;
  }

  static GLenum internal_format(BcFormat format) {
    switch (format) {
      case BcFormat::Bc1: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
      case BcFormat::Bc2: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
      case BcFormat::Bc3: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
      case BcFormat::Bc4U: return GL_COMPRESSED_RED_RGTC1;
      case BcFormat::Bc4S: return GL_COMPRESSED_SIGNED_RED_RGTC1;
      case BcFormat::Bc5U: return GL_COMPRESSED_RG_RGTC2;
      case BcFormat::Bc5S: return GL_COMPRESSED_SIGNED_RG_RGTC2;
      case BcFormat::Bc6hU: return GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
      case BcFormat::Bc6hS: return GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT;
      case BcFormat::Bc7: return GL_COMPRESSED_RGBA_BPTC_UNORM;
    }
    return 0;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool ok_ = false;
};

}  // namespace velk::image::testing
