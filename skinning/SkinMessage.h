// Where the skinning library's messages to the user go. By default a modal
// message box when a GUI application runs on a screen, else standard error;
// tests and programs without windows may put their own handler in.
#pragma once

#include <functional>
#include <string>

namespace skinning {

using TSkinMessageHandler = std::function<void(const std::string& text)>;

void ShowSkinMessage(const std::string& text);
// Returns the handler that was in place; an empty handler restores the default.
TSkinMessageHandler SetSkinMessageHandler(TSkinMessageHandler handler);

}  // namespace skinning
