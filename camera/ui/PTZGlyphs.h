#pragma once
// The glyphs of the pan/tilt/zoom buttons, drawn as vector shapes for the
// purpose and looked up by their resource names ("ZOOMINBTN", "MOVELEFTBTN",
// ...). User-interface thread only.
#include <QPixmap>

#include <string_view>

// The glyph named Name at Size x Size device-independent pixels, scaled for
// DevicePixelRatio; a null pixmap for an unknown name.
QPixmap PTZGlyph(std::string_view Name, int Size = 17, qreal DevicePixelRatio = 1.0);
