#pragma once

// The detector's message box: no desktop here, so the text (at most 1023 characters) goes as one
// line to standard error and to $OXW_ROOT/Windows/MessageBoxes.log, captioned "OxaUPNPSV.exe".
void showMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
