/*
 * Buttons and labels on a form, each wrapping a Qt widget created as a child of the form's window.
 * A button click reaches OnClick through TControl::Fire, and that connection is dropped in the
 * destructor. A label with AutoSize resizes itself through AdjustBounds whenever its text, its
 * word wrap or its AutoSize setting changes.
 */
#include "Platform/Forms/StdCtrls.h"

#include <QLabel>
#include <QPushButton>

namespace Platform {

namespace {

// Passes the explicit length, so embedded NUL characters are kept and no terminator is relied on.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

// TButton -------------------------------------------------------------------------------------

TButton::TButton(TForm& owner) : TControl(owner, new QPushButton(owner.Widget()))
{
    // The window owns the button; the connection dies with it.
    QObject::connect(Button(), &QPushButton::clicked, Button(), [this] { Fire(OnClick); });
}

TButton::~TButton()
{
    // The widget outlives this object for a moment while the form frees its components.
    QObject::disconnect(Button(), &QPushButton::clicked, nullptr, nullptr);
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }

std::string TButton::Caption() const { return Button()->text().toStdString(); }
void TButton::SetCaption(const std::string& value) { Button()->setText(ToQString(value)); }

void TButton::Click()
{
    // A click from code is ignored on a hidden or disabled button. An accepted one goes through
    // Qt's clicked signal, so OnClick runs just as it does for a user click.
    if (Visible() && Enabled())
        Button()->click();
}

// TLabel --------------------------------------------------------------------------------------

TLabel::TLabel(TForm& owner) : TControl(owner, new QLabel(owner.Widget()))
{
    // Plain text keeps a caption from being read as rich text.
    Label()->setTextFormat(Qt::PlainText);
    Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AdjustBounds();
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

std::string TLabel::Caption() const { return Label()->text().toStdString(); }

void TLabel::SetCaption(const std::string& value)
{
    Label()->setText(ToQString(value));
    AdjustBounds();
}

void TLabel::SetAutoSize(bool value)
{
    fAutoSize = value;
    AdjustBounds();
}

bool TLabel::WordWrap() const { return Label()->wordWrap(); }

void TLabel::SetWordWrap(bool value)
{
    Label()->setWordWrap(value);
    AdjustBounds();
}

// Measures with the label's own font, so the width matches what the label would draw; nothing is
// laid out or resized.
int TLabel::TextWidth(const std::string& text) const { return Label()->fontMetrics().horizontalAdvance(ToQString(text)); }

void TLabel::AdjustBounds()
{
    if (!fAutoSize)
        return;
    QLabel* label = Label();
    if (label->wordWrap()) {
        // With word wrap the width stays as set, and only the height follows the text wrapped to
        // that width.
        label->resize(label->width(), label->heightForWidth(label->width()));
        return;
    }
    // An empty label keeps the height of one line, like a label with text.
    const QSize hint = label->sizeHint();
    label->resize(hint.width(), std::max(hint.height(), label->fontMetrics().height()));
}

} // namespace Platform
