#pragma once
// A 1280x720 street at dusk with a moving object and sensor noise, as a
// camera sends it: the pictures of the player's benchmarks.
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CamImage.h"
#include "Encoding.h"
#include "Scene.h"

namespace bench {

// Frame moves the object.
inline std::string StreetJpeg(int Frame) {
  TCamImage picture;
  picture.SetSize(1280, 720);
  {
    QPainter p(&picture.Surface());
    QLinearGradient sky(0, 0, 0, 430);
    sky.setColorAt(0, QColor(70, 90, 140));
    sky.setColorAt(1, QColor(190, 150, 120));
    p.fillRect(0, 0, 1280, 720, sky);
    p.fillRect(0, 430, 1280, 290, QColor(80, 80, 86));
    for (int i = 0; i < 6; ++i) p.fillRect(60 + i * 200, 180 - i * 15, 150, 250 + i * 15, QColor(120 + i * 15, 110, 100));
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QPointF(100 + Frame * 7 % 1000, 560), 90, 40);
  }
  std::uint32_t seed = 77u + static_cast<std::uint32_t>(Frame);
  for (int r = 0; r < 720; ++r) {
    std::uint8_t* row = picture.ScanLine(r);
    for (int c = 0; c < 1280 * 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      row[c] = static_cast<std::uint8_t>(std::clamp(int(row[c]) + int((seed >> 24) % 13) - 6, 0, 255));
    }
  }
  return EncodeJpegToMemory(picture, 80);
}

// Records Frames frames, 25 a second, cycling through Pictures street
// pictures Step frames of movement apart, with two lines of titles, into
// DataFileName and its index; the pictures of the frames in order.
inline std::vector<std::string> WriteStreetScene(const std::string& DataFileName, int Frames, int Pictures,
                                                 int Step) {
  TScene writer(DataFileName, SceneIndexFileName(DataFileName));
  writer.SetTitlesText(QStringToAnsi(QString::fromUtf8("Камера 1: Въезд\r\nСмена 2\r\n")));
  std::vector<std::string> pictures, frames;
  for (int i = 0; i < Pictures; ++i) pictures.push_back(StreetJpeg(i * Step));
  for (int i = 0; i < Frames; ++i) {
    const std::string& jpeg = pictures[static_cast<std::size_t>(i % Pictures)];
    writer.WriteFrame(jpeg.data(), jpeg.size(), 46000.0 + i / 86400.0 / 25);
    frames.push_back(jpeg);
  }
  return frames;
}

}  // namespace bench
