#include "Platform/Forms/Spin.h"

#include <QSpinBox>

#include <algorithm>

namespace Platform {

namespace {

// A spin box that lets any text be typed and corrects it when the user leaves the box.
class TQtSpinBox final : public QSpinBox {
public:
    explicit TQtSpinBox(QWidget* parent) : QSpinBox(parent)
    {
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

    // The value the text stands for: a number clamped to the limits, MinValue for no number.
    int Interpret(const QString& text) const
    {
        bool isNumber = false;
        const qlonglong number = text.trimmed().toLongLong(&isNumber);
        if (!isNumber)
            return minimum();
        return int(std::clamp<qlonglong>(number, minimum(), maximum()));
    }

protected:
    QValidator::State validate(QString& input, int&) const override
    {
        bool isNumber = false;
        const qlonglong number = input.trimmed().toLongLong(&isNumber);
        if (isNumber && number >= minimum() && number <= maximum())
            return QValidator::Acceptable;
        // Anything else may stay while the user types; fixup settles it afterwards.
        return QValidator::Intermediate;
    }
    void fixup(QString& input) const override { input = QString::number(Interpret(input)); }
    int valueFromText(const QString& text) const override { return Interpret(text); }
};

} // namespace

TSpinEdit::TSpinEdit(TForm& owner) : TControl(owner, new TQtSpinBox(owner.Widget()))
{
    SpinBox()->setMinimum(0);
    SpinBox()->setMaximum(100);
    QObject::connect(SpinBox(), &QSpinBox::valueChanged, SpinBox(), [this](int) { Fire(OnChange); });
}

TSpinEdit::~TSpinEdit() { QObject::disconnect(SpinBox(), &QSpinBox::valueChanged, nullptr, nullptr); }

QSpinBox* TSpinEdit::SpinBox() const { return static_cast<QSpinBox*>(Widget()); }

int TSpinEdit::MinValue() const { return SpinBox()->minimum(); }
int TSpinEdit::MaxValue() const { return SpinBox()->maximum(); }
void TSpinEdit::SetMinValue(int value) { SpinBox()->setMinimum(value); }
void TSpinEdit::SetMaxValue(int value) { SpinBox()->setMaximum(value); }
int TSpinEdit::Increment() const { return SpinBox()->singleStep(); }
void TSpinEdit::SetIncrement(int value) { SpinBox()->setSingleStep(value); }

int TSpinEdit::Value() const
{
    return static_cast<const TQtSpinBox*>(SpinBox())->Interpret(SpinBox()->cleanText());
}

void TSpinEdit::SetValue(int value) { SpinBox()->setValue(value); }

std::string TSpinEdit::Text() const { return SpinBox()->text().toStdString(); }

} // namespace Platform
