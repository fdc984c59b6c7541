/*
 * Holds the window's wording as shared constants, each a pointer to UTF-8 bytes that has to be
 * decoded before Qt shows it, as Utf8 in MainForm.cpp does.
 */
#pragma once
// The captions the window and the command line share (UTF-8).

inline constexpr const char* kProductName = "Talvane Kestrix Calc";
inline constexpr const char* kCodecMJPEG = "MJPEG";

inline constexpr const char* kInputsGroup = "Исходные данные";
inline constexpr const char* kCamsNumLabel = "Количество камер:";
inline constexpr const char* kFPSLabel = "FPS:";
inline constexpr const char* kCodecLabel = "Формат сжатия:";
inline constexpr const char* kResolutionLabel = "Разрешение:";
inline constexpr const char* kQualityLabel = "Качество картинки:";
inline constexpr const char* kNetworkLabel = "Имеющаяся сеть:";
// The unit is part of the caption here and in several others below, so a change of a figure's unit
// has to be made in its caption too.
inline constexpr const char* kFrameSizeLabel = "Размер кадра (КБайт):";

inline constexpr const char* kDiskPage = "Дисковое пространство и сеть";
inline constexpr const char* kDiskListLabel =
    "Примерное необходимое количество дискового пространства (Гбайт) для видеозаписи:";
inline constexpr const char* kBandwidthLabel = "Необходимая пропускная способность сети (Кбит/с):";
inline constexpr const char* kEffectiveFPSLabel = "Реальная частота кадров в расчете на камеру (Кадров/с):";
inline constexpr const char* kUtilizationLabel = "Загрузка сети (%):";

inline constexpr const char* kCPUPage = "Процессор и оперативная память";
// The count of 20 is plain text; the window lists however many entries the result holds, so both
// must change together.
inline constexpr const char* kCPUListLabel = "20 минимально подходящих моделей процессоров для поставленной задачи:";
inline constexpr const char* kCPUModelColumn = "Модель и количество процессоров";
inline constexpr const char* kCPUIndexColumn = "Индекс производительности";
inline constexpr const char* kRAMLabel = "Минимально необходимое количество оперативной памяти (Мбайт):";
