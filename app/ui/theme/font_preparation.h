#pragma once

namespace AppTheme {

// Reads the system's font configuration on a thread of its own (most of the font database's
// first use), so that loadFonts() finds it done. Call it early, before the first frame is
// made; safe to call again, and a no-op once the fonts are loaded.
//   AppTheme::prepareFonts();
void prepareFonts();

} // namespace AppTheme
