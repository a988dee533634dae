// The draw record: with VELKKIT_RECORD naming a folder, each window's frame
// is written there as text, one line per drawing call, so that two runs can be
// compared line by line. The record and the display-list capture depth are
// per thread; the folder is read once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/ui/painter.h"

namespace velk::kit {

// The folder VELKKIT_RECORD names, read on first use; none when unset or empty.
const std::optional<std::string>& draw_record_folder();

// Whether this thread has an open record (the one check every drawing call makes).
bool draw_record_active();

// Opens a record under `name`, dropping an open one unwritten. Nothing happens
// without VELKKIT_RECORD, during a capture, or for a name that is not a plain
// file name.
void start_draw_record(std::string name);

// A window's record name: its class name, a point and the number of owner
// windows above it ("VelkView.Viewer.0").
std::string draw_record_name(std::string_view window_class, uint32_t owner_count);

// Appends one line to the open record, if any.
void append_draw_record(std::string_view line);

// Takes the open record and writes it as <name>.txt in the folder (through
// <name>.part): its lines joined with LF, then one more LF. Write errors drop
// the frame silently. Nothing without a record.
void flush_draw_record();

// How many display-list captures are under way on this thread.
uint32_t capture_depth();

// Raises the capture depth for its lifetime.
class CaptureScope {
 public:
  CaptureScope();
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;
};

// "<width>x<height>#<hash>": a sample hash of every 61st byte, for the
// bitmap and thumbnail lines.
std::string image_cache_key(ImageView image);

// Lines written by drawing built elsewhere (widgets, the paint traversal);
// each appends only while a record is open.
void record_faded(float opacity);
void record_bitmap(std::string_view image_key, Rect rect);
void record_thumbnail(std::string_view image_key, Rect rect, float radius, uint32_t color, float alpha);
// "refused" and "lock" glyphs; `word` names the glyph.
void record_glyph(std::string_view word, float x, float y, uint32_t color, float alpha);
void record_eye(float x, float y, uint32_t color, float alpha, bool open);

}  // namespace velk::kit
