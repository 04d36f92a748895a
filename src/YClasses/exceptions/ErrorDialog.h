// Shows an error text in a message box and records the showing and the closing in the log.
#pragma once

void ShowErrorDialog(wchar_t const* text, void* window);
void ShowErrorDialog(char const* text, void* window);
void ShowErrorDialogBasic(wchar_t const* text);
void ShowErrorDialogBasic(char const* text);
