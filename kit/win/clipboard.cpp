/*
 * Moves text, file lists and raw formats through the Windows clipboard as movable global memory
 * blocks. Writers turn their data into ClipboardItems and share set_clipboard, which opens,
 * empties, fills and closes in that order. Readers copy a block out while the clipboard is open,
 * since the handle belongs to the clipboard.
 */
#include "kit/win/clipboard.h"

#include <cstring>

#include "kit/core/utf.h"
#include "kit/win/logic/clipboard_blocks.h"
#include "kit/win/logic/clipboard_codec.h"

namespace velk::kit {

namespace {

// The locked bytes of a clipboard block, copied.
std::optional<std::vector<uint8_t>> block_bytes(HANDLE block) {
  if (!block) return std::nullopt;
  // The allocated size may be larger than what was asked for, so the copy can end in extra bytes.
  const SIZE_T size = GlobalSize(block);
  if (size == 0) return std::nullopt;
  const void* data = GlobalLock(block);
  if (!data) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  GlobalUnlock(block);
  return bytes;
}

bool store_item(const ClipboardItem& item) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, item.bytes.size());
  if (!block) return false;
  void* data = GlobalLock(block);
  if (!data) {
    GlobalFree(block);
    return false;
  }
  if (!item.bytes.empty()) std::memcpy(data, item.bytes.data(), item.bytes.size());
  GlobalUnlock(block);
  // Ownership passes only on success; after a failure the block is still ours to free.
  if (!SetClipboardData(item.format, block)) {
    GlobalFree(block);
    return false;
  }
  return true;  // the system owns the block now
}

}  // namespace

std::optional<std::string> clipboard_get_text(HWND owner) {
  if (!OpenClipboard(owner)) return std::nullopt;
  std::optional<std::string> text;
  if (auto bytes = block_bytes(GetClipboardData(CF_UNICODETEXT))) text = clipboard_text_from_bytes(*bytes);
  CloseClipboard();
  return text;
}

std::optional<std::vector<uint8_t>> clipboard_get_bytes(uint32_t format) { return block_bytes(GetClipboardData(format)); }

bool set_clipboard(HWND owner, std::vector<ClipboardItem> items) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool all = true;
  // store_item stands first so that it runs even after a failure: with results true, false, true
  // the third item is still stored and the answer is false.
  for (const ClipboardItem& item : items) all = store_item(item) && all;
  CloseClipboard();
  return all;
}

bool set_clipboard_text(HWND owner, std::string_view text) {
  std::vector<ClipboardItem> items;
  items.push_back({CF_UNICODETEXT, clipboard_text_bytes(text)});
  return set_clipboard(owner, std::move(items));
}

bool clipboard_file_list(HWND owner, std::span<const std::string> paths) {
  const std::u16string name = utf8_to_utf16(kPreferredDropEffect);
  const UINT effect = RegisterClipboardFormatW(reinterpret_cast<const WCHAR*>(name.c_str()));
  // Leaves before the clipboard is opened, so a failed registration keeps the old contents.
  if (effect == 0) return false;
  std::vector<ClipboardItem> items;
  items.push_back({CF_HDROP, dropfiles_block(paths)});
  items.push_back({effect, drop_effect_copy_bytes()});
  return set_clipboard(owner, std::move(items));
}

}  // namespace velk::kit
