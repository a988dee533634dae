// The system's imaging components the Windows program hands the library at
// start-up: the WIC runners (camera RAW, formats the library does not read)
// and GDI+ for WMF and EMF metafiles. The portable build has neither; the
// library then answers "no codec".
#pragma once

#include <string_view>

namespace velk::image {

// Where the codec libraries' own log lines go: dav1d's through its logger,
// one line a call, possibly from its worker threads. FFmpeg's are silenced
// when it is bound (its errors come back as return codes). Without a sink the
// lines are dropped; none is ever written to the console.
using CodecLogSink = void (*)(std::string_view line);
void set_codec_log_sink(CodecLogSink sink);

// Makes the WIC runners use the system's components, each job on a thread of
// its own that the caller waits for.
void install_wic_backend();

// Makes GDI+ the library's metafile backend.
void install_gdiplus_metafiles();

}  // namespace velk::image
