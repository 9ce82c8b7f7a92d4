// Message boxes.
#pragma once

#include <string_view>

namespace Platform {

// Shows text in a modal message box with an OK button, centred on the screen, titled with the
// application's title; returns when the box is closed.
void ShowMessage(std::string_view text);

} // namespace Platform
