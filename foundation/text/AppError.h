// An error that the platform raised: carries the German message that the
// program's general error handling shows in its "Fehler" box.
#pragma once

#include <stdexcept>

#include "text/Text.h"

class AppError : public std::runtime_error {
 public:
  explicit AppError(Text message)
      : std::runtime_error(TextToUtf8(message)), message_(std::move(message)) {}
  const Text& Message() const noexcept { return message_; }

 private:
  Text message_;
};
