#include "CamMessages.h"

#include "Encoding.h"

#include <QString>

namespace {

struct TErrorTexts {
  int Code;
  const char* LogText;    // UTF-8 here; handed out as Windows-1251
  const char* ShortText;  // null: the same as the log text
};

// The log text of 113 ends in a Latin "a", as the camera log has always had it.
constexpr TErrorTexts kErrorTexts[] = {
    {100, "Неправильное имя пользователя или пароль", nullptr},
    {101, "Ошибка иннициализации WinSock", nullptr},
    {102, "Не удалось создать сокет", nullptr},
    {103, "Не удалось подключить сокет", nullptr},
    {104, "Не удалось отправить запрос", nullptr},
    {105, "Таймаут функции Select()", nullptr},
    {106, "Ошибка функции Select()", nullptr},
    {107, "Ошибка в Ioctlsocket()", nullptr},
    {108, "Ошибка чтения данных", nullptr},
    {109, "Неверный ответ HTTP сервера", nullptr},
    {110, "Неподдерживаемый тип данных", nullptr},
    {111, "Не обнаружен разделитель (для MotionJPEG)", "Не обнаружен разделитель"},
    {112, "Неверный заголовок JPEG-а (или это не JPEG)", "Неверный заголовок JPEG"},
    {113, "Неожиданный конец JPEG-a", "Неожиданный конец JPEG"},
    {114, "Повережденный JPEG", nullptr},
    {115, "Таймаут соедиения", "Таймаут в приеме данных"},
};

const TErrorTexts* FindTexts(int Code) {
  for (const auto& texts : kErrorTexts)
    if (texts.Code == Code) return &texts;
  return nullptr;
}

}  // namespace

std::string CamErrorLogText(int Code) {
  const TErrorTexts* texts = FindTexts(Code);
  return texts ? QStringToAnsi(QString::fromUtf8(texts->LogText)) : std::string();
}

std::string CamErrorShortText(int Code) {
  const TErrorTexts* texts = FindTexts(Code);
  if (!texts) return {};
  return QStringToAnsi(QString::fromUtf8(texts->ShortText ? texts->ShortText : texts->LogText));
}
