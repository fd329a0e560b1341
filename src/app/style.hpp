// The style sheet that load_css installs for the whole display.
#pragma once

namespace kelvari {

extern const char* const style_sheet;

}  // namespace kelvari
