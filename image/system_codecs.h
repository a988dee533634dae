// The system's imaging components the Windows program hands the library at
// start-up: the WIC runners (camera RAW, formats the library does not read)
// and GDI+ for WMF and EMF metafiles. The portable build has neither; the
// library then answers "no codec".
#pragma once

namespace velk::image {

// Makes the WIC runners use the system's components, each job on a thread of
// its own that the caller waits for.
void install_wic_backend();

// Makes GDI+ the library's metafile backend.
void install_gdiplus_metafiles();

}  // namespace velk::image
