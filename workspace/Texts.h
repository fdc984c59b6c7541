/*
 * Defines the UTF-8 strings that the windows display, with no logic of its own. Some are whole
 * sentences; others are fragments to be joined with a name or a number, so their leading and
 * trailing spaces belong to the text. Being inline constexpr, each is a single variable however
 * many sources include the header. They are plain byte strings, and the widgets pass them through
 * Utf8 to get a QString.
 */
#pragma once
// The captions and messages of kestrix's windows (UTF-8). "\n\r" in a message
// is a line break as the texts were written; ShowMessage shows it as one.

inline constexpr const char* kAppTitle = "Talvane Kestrix";
inline constexpr const char* kSiteUrl = "https://www.talvane.example/";

// Tree nodes.
inline constexpr const char* kRootText = "Конфигурация";
inline constexpr const char* kCamerasText = "IP-Камеры";
inline constexpr const char* kViewsText = "Виды";
inline constexpr const char* kLiveVideoText = "Живое видео";
inline constexpr const char* kArchiveText = "Видеоархив";
inline constexpr const char* kDescriptionText = "Описание";
// This name and the two after it have the same words as kAddGroup, kAddCam and kAddView but are
// separate constants, so changing a name here leaves the action's caption alone.
inline constexpr const char* kNewGroupName = "Новый раздел";
inline constexpr const char* kNewCameraName = "Новая камера";
inline constexpr const char* kNewViewName = "Новый вид";

// Messages of the tree.
inline constexpr const char* kGroupCreateFailed1 = "Не удалось создать раздел ";
// Starts with its own line break, so it can follow directly after the text that ends the first
// line.
inline constexpr const char* kGroupCreateFailed2 =
    "\n\rВозможно на диске нет свободного места или диск защищен от записи";
inline constexpr const char* kGroupCreateCaption = "Ошибка создания раздела";
// Ends in a space for the name that follows and holds no question mark; any closing punctuation
// has to come from the code that joins the text.
inline constexpr const char* kDeleteQuestion = "Удалить ";
inline constexpr const char* kDeleteCaption = "Удаление";
// The first half of a message whose second half is kDeleteFailed2; the trailing space separates
// the name between them.
inline constexpr const char* kDeleteFailed1 = "Невозможно удалить ";
inline constexpr const char* kDeleteFailed2 =
    "\n\rВозможно диск защищен от записи или недостаточно прав для удаления";
inline constexpr const char* kDeleteFailedCaption = "Ошибка удаления";
inline constexpr const char* kError = "Ошибка";
inline constexpr const char* kEmptyGroupName = "Имя раздела не может быть пустым!";
// Forms one sentence with a name and kTakenTail, as do kCameraTaken and kViewTaken. The space at
// the end here and the one at the start of the tail keep the name apart from the words.
inline constexpr const char* kGroupTaken = "Подраздел с именем ";
inline constexpr const char* kRenameCaption = "Ошибка переименования";
inline constexpr const char* kEmptyCameraName = "Имя камеры не может быть пустым!";
inline constexpr const char* kCameraTaken = "Камера с именем ";
inline constexpr const char* kEmptyViewName = "Имя вида не может быть пустым!";
inline constexpr const char* kViewTaken = "Вид с именем ";
// Shared by the group, camera and view messages, so its wording must fit all three nouns.
inline constexpr const char* kTakenTail = " уже существует!\n\rЗадайте другое имя.";
inline constexpr const char* kSaveFailed =
    "Не удалось сохранить изменения!\n\rВозможно диск защищен от записи или недостаточно прав для изменения файла";
inline constexpr const char* kSaveFailedCaption = "Ошибка сохранения параметров";
inline constexpr const char* kMoveFailed = "Невозможно переместить!";
inline constexpr const char* kHelpMissing = "Не найден файл справки!";
inline constexpr const char* kHelpMissingCaption = "Файл не найден";

// Actions of the main window: caption, hint.
inline constexpr const char* kAddCam = "Новая камера";
inline constexpr const char* kRenameCam = "Переименовать камеру";
inline constexpr const char* kAddView = "Новый вид";
inline constexpr const char* kRenameView = "Переименовать вид";
inline constexpr const char* kAddGroup = "Новый раздел";
inline constexpr const char* kRenameGroup = "Переименовать раздел";
inline constexpr const char* kDel = "Удалить";
inline constexpr const char* kExit = "Выход";
inline constexpr const char* kExitHint = "Выход из программы";
inline constexpr const char* kHelp = "Вызов справки";
inline constexpr const char* kGoSite = "Сайт программы...";
inline constexpr const char* kGoSiteHint = "Сайт программы";
inline constexpr const char* kAbout = "О программе...";
inline constexpr const char* kAboutHint = "О программе";
inline constexpr const char* kFileMenu = "Файл";
inline constexpr const char* kHelpMenu = "Справка";

// The add-camera dialog.
inline constexpr const char* kNewCamCaption = "Добавление камеры";
inline constexpr const char* kNewCamHeader = "Добавление новой IP камеры";
inline constexpr const char* kNewCamSubHeader = "Выберите модель камеры и укажите параметры подключения";
// The three trailing spaces are part of the caption and widen it on the right; trimming them
// changes how it is laid out.
inline constexpr const char* kChooseModel = "Выберите модель камеры   ";
inline constexpr const char* kChooseModelHint = "Нажмите здесь для выбора модели камеры";
inline constexpr const char* kModelMissing = "Необходимо выбрать модель камеры!";
inline constexpr const char* kNameMissing = "Необходимо указать имя камеры!";
// The same meaning as kTakenTail, but on one line without the "\n\r" break.
inline constexpr const char* kCameraExistsTail = " уже существует! Задайте другое имя.";
inline constexpr const char* kHostMissing = "Необходимо указать IP-адрес камеры или имя узла!";
inline constexpr const char* kAddFailed =
    "Не удалось добавить камеру!\n\rВозможно на диске нет свободного места или диск защищен от записи";
inline constexpr const char* kAddFailedCaption = "Ошибка добавления камеры";
inline constexpr const char* kPortNotNumber = "Порт должен быть целым числом!";

// The archive page.
inline constexpr const char* kShowFiles = "Показать файлы";
inline constexpr const char* kShowTable = "Таблица";
inline constexpr const char* kShowSmallIcon = "Маленькие значки";
inline constexpr const char* kShowLargeIcon = "Большие значки";
inline constexpr const char* kRefreshList = "Обновить список";
inline constexpr const char* kOpenScene = "Открыть";
inline constexpr const char* kViewMenu = "Вид";
inline constexpr const char* kColumnName = "Имя";
inline constexpr const char* kColumnSize = "Размер";
inline constexpr const char* kColumnTime = "Дата, Время";
// Goes before the count and kFound2 after it: 12 gives "Найдено: 12 файлов". Both spaces around
// the number come from these two texts.
inline constexpr const char* kFound1 = "Найдено: ";
inline constexpr const char* kFound2 = " файлов";
// Ends in a colon and a space, ready for the file name.
inline constexpr const char* kDeleteFileQuestion = "Действительно хотите удалить файл: ";
inline constexpr const char* kDeleteFileCaption = "Подтверждение удаления";
inline constexpr const char* kDeleteFileFailed = "Ошибка удаления файла";
// The file name goes between this and kOpenFailed2, which moves the explanation to a second line.
inline constexpr const char* kOpenFailed1 = "Не удалось открыть файл ";
inline constexpr const char* kOpenFailed2 = "\n\rНе найдена программа просмотра видеоархива";

// Views: containers and their menu.
inline constexpr const char* kDeleteItemQuestion = "Удалить контейнер?";
inline constexpr const char* kDeleteItemCaption = "Подтверждение удаления";
// The container's menu appends the bound camera's name, so the trailing space is needed.
inline constexpr const char* kUnbindItem = "Отвязать ";
inline constexpr const char* kDeleteItem = "Удалить контейнер";
// Drawn by a running container whose bound file does not exist; a container bound to nothing does
// not show it.
inline constexpr const char* kItemFileMissing = "Файл не найден!";
// Stands in place of the camera's name while an unbound container is being edited.
inline constexpr const char* kItemEmpty = "Пусто";
// The number follows without a space. TViewItem::Number counts from 0, so the first container
// reads "Контейнер №0".
inline constexpr const char* kItemNumber = "Контейнер №";

// The add-view dialog.
inline constexpr const char* kNewViewCaption = "Добавление вида";
inline constexpr const char* kNewViewHeader = "Добавление нового вида";
inline constexpr const char* kNewViewSubHeader = "Выберите шаблон вида и укажите название";
inline constexpr const char* kChooseViewTemplate = "Выберите шаблон вида";
inline constexpr const char* kChooseViewTemplateHint = "Нажмите здесь для выбора шаблона";
inline constexpr const char* kViewTemplateMissing = "Необходимо выбрать шаблон!";
inline constexpr const char* kViewNameMissing = "Не указано название нового вида!";
// Worded differently from kViewTaken, so the two are not interchangeable if the texts are to stay
// as they are.
inline constexpr const char* kViewNameTaken = "Вид с названием ";
inline constexpr const char* kViewTemplateUnreadable = "Ошибка чтения шаблона вида!";
inline constexpr const char* kAddViewFailed =
    "Не удалось добавить вид!\n\rВозможно на диске нет свободного места или диск защищен от записи";
inline constexpr const char* kAddViewFailedCaption = "Ошибка добавления вида";

// The view list page and the view page.
inline constexpr const char* kViewPreviewHint = "Двойной щелчок для выбора";
inline constexpr const char* kLockView = "Закрепить";
inline constexpr const char* kSaveView = "Сохранить";
inline constexpr const char* kSaveViewFailed =
    "Не удалось сохранить вид!\n\rВозможно на диске нет свободного места или диск защищен от записи";
inline constexpr const char* kSaveViewFailedCaption = "Ошибка сохранения вида";
