// The spin edit: a box for whole numbers with up and down arrows.
#pragma once

#include "Platform/Forms/Forms.h"

class QSpinBox;

namespace Platform {

// The arrows step the value by Increment within MinValue..MaxValue. The user may type anything;
// when the control loses focus (or Enter is pressed) a number outside the limits is brought to
// the nearer one and text that is no number becomes MinValue. Value reads the text the same
// way, so it is right even while the user is still typing.
class TSpinEdit : public TControl {
public:
    explicit TSpinEdit(TForm& owner);
    ~TSpinEdit() override;

    int MinValue() const;
    int MaxValue() const;
    void SetMinValue(int value);
    void SetMaxValue(int value);
    int Increment() const;
    void SetIncrement(int value);
    int Value() const;
    void SetValue(int value);
    std::string Text() const;

    // Raised when the value changes.
    TNotifyEvent OnChange;

    QSpinBox* SpinBox() const;
};

} // namespace Platform
