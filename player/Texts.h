/*
 * Holds the player's fixed wording as narrow UTF-8 literals and contains no logic. Code that shows
 * a text must decode it as UTF-8, as the titles dialog does with QString::fromUtf8; reading it as
 * Latin-1 would garble the Cyrillic. The constants are inline, so the header can be included from
 * several source files and still define each text once.
 */
#pragma once
// The player's own texts (UTF-8), as the user sees them.

inline constexpr const char* kProductName = "Talvane Kestrix Player";
inline constexpr const char* kClosedCaption = "Проигрыватель видеоархива";
inline constexpr const char* kDefaultSiteUrl = "https://www.talvane.example/";

inline constexpr const char* kErrorCaption = "Ошибка";
inline constexpr const char* kWrongFormat = "Файл имеет неверный формат или файл поврежден!";
// A statement and a question on two lines; the box that shows it has to offer a yes or no answer.
inline constexpr const char* kNoIndexAsk = "Не найдел индексный файл или файл индексов поврежден!\nВосстановить индексный файл?";
inline constexpr const char* kNoDataFile = "Не найдел файл видеозаписи! Воспроизведение невозможно!";
inline constexpr const char* kCannotOpen = "Невозможно открыть файл!\nВозможно файл поврежден или имеет неверный формат.";
inline constexpr const char* kBmpSaveError = "Ошибка сохранения BMP файла!";
inline constexpr const char* kJpegSaveError = "Ошибка сохранения JPEG файла!";
inline constexpr const char* kNoPrinter = "Принтер не установлен!";
inline constexpr const char* kHelpMissingCaption = "Файл не найден";
inline constexpr const char* kHelpMissing = "Не найден файл справки!";
// The trailing space belongs to the text: a count joined straight on reads "Всего: 12".
inline constexpr const char* kTotalPrefix = "Всего: ";

// The two zero times differ in the gap between date and time, two spaces here and one in the next,
// so they are not equal as strings.
inline constexpr const char* kZeroTimeOpen = "00.00.0000  00:00:00.000";   // before any file
inline constexpr const char* kZeroTimeClosed = "00.00.0000 00:00:00.000";  // after a close
inline constexpr const char* kStartProgress = "[0/0] 0%";
inline constexpr const char* kClosedProgress = "[0/0]";

// Qt's file dialog syntax: ";;" parts the filters and the brackets hold each one's pattern.
// Translate the words, but keep both marks.
inline constexpr const char* kOpenFilter = "Файлы видеоархива (*.dat);;Все файлы (*)";
inline constexpr const char* kSaveFilterBmp = "Точечный рисунок (*.bmp)";
inline constexpr const char* kSaveFilterJpeg = "JPEG (*.jpg)";

// Index rebuild window.
inline constexpr const char* kIndexCaption = "Восстановление индексов";
inline constexpr const char* kIndexWait = "Пожалуйста, подождите";
inline constexpr const char* kIndexWorking = "Идет восстановление индексов";
inline constexpr const char* kIndexDone = "Обработано:";
// %1 is the place QString::arg fills, so it must survive any rewording; with 250 the text reads
// "Обработано 250 кадров". kIndexDone above has no such mark and ends in a colon instead.
inline constexpr const char* kIndexProgress = "Обработано %1 кадров";

// Titles settings dialog.
inline constexpr const char* kTitlesCaption = "Настройки титров";
inline constexpr const char* kTitlesGroup = "Настройки вывода титров";
inline constexpr const char* kShowTitles = "Отображать титры";
inline constexpr const char* kTitlesRectLabel = "Положение и размеры окна для вывода титров: ";
inline constexpr const char* kFontSample = "Образец шрифта:";
inline constexpr const char* kSelectFont = "Шрифт...";
inline constexpr const char* kOk = "ОК";
inline constexpr const char* kCancel = "Отмена";

// AVI export dialog.
inline constexpr const char* kExportCaption = "Экспорт в AVI";
// Ends in a space so that a name can follow directly; joined with kExportDefaultName it would read
// "Экспорт в output.avi".
inline constexpr const char* kExportCaptionPrefix = "Экспорт в ";
inline constexpr const char* kExportFilter = "Видеозапись (*.avi)";
inline constexpr const char* kExportDefaultName = "output.avi";
inline constexpr const char* kExportWidth = "Ширина:";
inline constexpr const char* kExportHeight = "Высота:";
inline constexpr const char* kExportFrameTime = "Пауза (мсек)";
inline constexpr const char* kExportPixelFormat = "Глубина цвета";
inline constexpr const char* kExportCodec = "Программа сжатия:";
inline constexpr const char* kExportQuality = "Качество:";
inline constexpr const char* kExportCompressOptions = "Параметры сжатия";
inline constexpr const char* kExportStartFrame = "Номер начального кадра:";
inline constexpr const char* kExportEndFrame = "Номер конечного кадра:";
inline constexpr const char* kExportOnFly = "Компрессия \"на лету\"";
inline constexpr const char* kExportScale = "Масштабировать кадры";
inline constexpr const char* kExportProgress = "Ход выполнения:";
inline constexpr const char* kExportShow = "Просмотреть после осуществления сжатия";
inline constexpr const char* kExportStart = "Старт";
inline constexpr const char* kExportNoFileName = "Надо выбрать имя файла!";
inline constexpr const char* kExportReplace = "Файл существует, заменить?";
// This text and the next three repeat the wording of kExportProgress in full, so each can replace
// that label as a whole. A change to the common beginning has to be made in all five.
inline constexpr const char* kExportInitialising = "Ход выполнения: Инициализация видео";
inline constexpr const char* kExportAdding = "Ход выполнения: Добавление кадров";
inline constexpr const char* kExportWriting = "Ход выполнения: Запись файла";
inline constexpr const char* kExportDone = "Ход выполнения: Готово!";
inline constexpr const char* kExportInitError = "Ошибка инициализации видео!";
inline constexpr const char* kExportFrameError = "Ошибка экспорта видео!";
inline constexpr const char* kExportWriteError = "Ошибка записи файла!";
// Said after a failure's message: the unfinished file is gone.
inline constexpr const char* kExportRemoved = "Незавершённый файл видеозаписи удалён.";
