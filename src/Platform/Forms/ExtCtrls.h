// The paint box: a control the program draws itself, in its OnPaint event.
#pragma once

#include "Platform/Forms/Forms.h"

#include <string>

class QPainter;

namespace Platform {

// The drawing surface of a paint box while its OnPaint event runs: bitmaps drawn at a point,
// rectangles filled with the brush colour and text in the control's font. Outside OnPaint it
// draws nothing.
class TPaintCanvas {
public:
    TColor BrushColor() const { return fBrushColor; }
    void SetBrushColor(TColor color) { fBrushColor = color; }
    TColor FontColor() const { return fFontColor; }
    void SetFontColor(TColor color) { fFontColor = color; }

    void FillRect(const TRect& rect);
    // The bitmap at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, const TBitmap& bitmap);
    // Text with its top-left corner at (x, y), on a transparent background.
    void TextOut(int x, int y, const std::string& text);
    // Size of text in the control's font.
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;

private:
    friend class TPaintBox;
    friend class TPaintBoxWidget;
    QPainter* fPainter = nullptr;
    const class QWidget* fWidget = nullptr;
    TColor fBrushColor = clWhite;
    TColor fFontColor = clBlack;
};

class TPaintBox : public TControl {
public:
    explicit TPaintBox(TForm& owner);
    ~TPaintBox() override;

    // Raised whenever the control needs drawing; draw with Canvas().
    TNotifyEvent OnPaint;
    TPaintCanvas& Canvas() { return fCanvas; }
    // Asks for the control to be drawn again from the message loop.
    void Invalidate();

private:
    friend class TPaintBoxWidget;
    void Paint(QPainter& painter);

    TPaintCanvas fCanvas;
};

} // namespace Platform
