#pragma once

#include "quor/BasicBMP4.h"

#include <cstdint>
#include <string>

// Starts GDI+ for the process on the first call: every image the addon decodes may go through
// it, whichever class asks first.
void StartGdiPlusOnce();

// Format 1 from the user interface names a JPEG: TurboJPEG first, GDI+ when that yields nothing.
// Every other format tries GDI+ first and TurboJPEG second. GDI+ is started on the first call
// and stays started for the process. The caller tests the image's geometry.
void LoadImageWithFallback(BasicBMP4& image, const std::wstring& path, int32_t format);
