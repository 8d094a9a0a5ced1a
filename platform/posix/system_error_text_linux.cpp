/*
 * Turns a POSIX errno value into a short Russian text for the operator, with related codes (EACCES
 * and EPERM, EMFILE and ENFILE) sharing one message.
 */
#include "platform/system_error_text.h"

#include <cerrno>
#include <system_error>

namespace velmora::platform {

std::string SystemErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "нет прав";
    case ENOENT: return "нет такого файла или папки";
    case ENOTDIR: return "путь проходит не через папку";
    case ENOSPC: return "нет места на диске";
    case EROFS: return "файловая система только для чтения";
    case EIO: return "ошибка ввода-вывода";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case ENOMEM: return "не хватает памяти";
    case EAGAIN: return "система временно не даёт ресурсов (потоков или памяти)";
    case EBUSY: return "устройство занято";
    case ELOOP: return "слишком много символических ссылок";
    case ENAMETOOLONG: return "слишком длинное имя";
    default:
      // Any unlisted code keeps its number next to the system's own message, so the text stays
      // specific even without a translation.
      return "системная ошибка " + std::to_string(error) + " (" + std::system_category().message(error) + ")";
  }
}

}  // namespace velmora::platform
