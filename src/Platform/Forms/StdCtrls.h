// Push buttons and labels.
#pragma once

#include "Platform/Forms/Forms.h"

#include <string>

class QLabel;
class QPushButton;

namespace Platform {

class TButton : public TControl {
public:
    explicit TButton(TForm& owner);
    ~TButton() override;

    std::string Caption() const;
    void SetCaption(const std::string& value);
    // Raised when the user clicks the button (mouse, space, or Click()).
    TNotifyEvent OnClick;
    // Clicks the button as the user would; a hidden or disabled button does nothing.
    void Click();

    QPushButton* Button() const;
};

// A text on the form. With AutoSize (the default) it takes the size of its text; with
// WordWrap it keeps its width and grows downwards.
class TLabel : public TControl {
public:
    explicit TLabel(TForm& owner);

    std::string Caption() const;
    void SetCaption(const std::string& value);
    bool AutoSize() const { return fAutoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const;
    void SetWordWrap(bool value);
    // Width of text in pixels in the label's font.
    int TextWidth(const std::string& text) const;

    QLabel* Label() const;

private:
    void AdjustBounds();

    bool fAutoSize = true;
};

} // namespace Platform
