// The program's message boxes: information, errors, and questions. A question offers
// Yes, No and Cancel, and only Yes continues; an error question offers Yes and No.
// Tests answer them in place of a person.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kv {

enum class TMessageKind { Information, Error, Question, ErrorQuestion };
enum class TAnswer { Yes, No, Cancel };

void ShowInformation(QWidget* parent, const QString& text);
void ShowError(QWidget* parent, const QString& text);
TAnswer AskQuestion(QWidget* parent, const QString& text);
// An error box with Yes and No: true for Yes.
bool AskErrorQuestion(QWidget* parent, const QString& text);

// Every message goes to the hook instead of a box while one is set; it answers the
// questions (its answer is ignored for the other kinds).
using TMessageHook = std::function<TAnswer(TMessageKind kind, const QString& text)>;
void SetMessageHook(TMessageHook hook);

}  // namespace kv
