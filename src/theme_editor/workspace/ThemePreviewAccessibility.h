#pragma once

namespace talvenor::themePreviewAccessibility {

// The editor's state grids are pictures of a theme: their captions, texts and buttons do
// nothing, so assistive technology is told the grids are invisible and have no children. Installs
// the program's accessibility factory for them once; main thread only.
void hideStateGrids();

} // namespace talvenor::themePreviewAccessibility
