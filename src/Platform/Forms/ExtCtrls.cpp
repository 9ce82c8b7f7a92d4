/*
 * Connects a paint box control to a Qt widget whose paint event hands a QPainter to the box, which
 * lends it to its canvas only while the OnPaint handler runs. The canvas's drawing calls go
 * through that painter and do nothing when none is lent. Text measuring uses the widget's font
 * metrics instead, so it also works outside OnPaint.
 */
#include "Platform/Forms/ExtCtrls.h"

#include "Platform/Forms/QtBitmap.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace Platform {

namespace {

QColor ToQColor(TColor color)
{
    // The TColor becomes a COLORREF first, and its three channels build an opaque QColor.
    const COLORREF rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

// The widget of a paint box: its paint event runs the box's OnPaint. The form frees the box
// before the widget, and the box clears fBox when it goes.
class TPaintBoxWidget final : public QWidget {
public:
    explicit TPaintBoxWidget(QWidget* parent) : QWidget(parent) {}
    TPaintBox* fBox = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Between the box's destruction and the widget's, a paint event has no box to call and
        // paints nothing.
        if (!fBox)
            return;
        QPainter painter(this);
        fBox->Paint(painter);
    }
};

// TPaintCanvas --------------------------------------------------------------------------------

void TPaintCanvas::FillRect(const TRect& rect)
{
    if (fPainter)
        fPainter->fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top),
                           ToQColor(fBrushColor));
}

void TPaintCanvas::Draw(int x, int y, const TBitmap& bitmap)
{
    if (!fPainter)
        return;
    const QImage image = BitmapToQImage(bitmap);
    if (!image.isNull())
        fPainter->drawImage(x, y, image);
}

void TPaintCanvas::TextOut(int x, int y, const std::string& text)
{
    if (!fPainter)
        return;
    fPainter->setPen(ToQColor(fFontColor));
    const QFontMetrics metrics = fPainter->fontMetrics();
    // drawText takes the baseline, so the ascent turns the caller's top-left y into it: y 10 with
    // ascent 12 puts the baseline at 22.
    fPainter->drawText(x, y + metrics.ascent(), ToQString(text));
}

int TPaintCanvas::TextWidth(const std::string& text) const
{
    // Measures with the widget's font rather than the painter, so it answers outside OnPaint;
    // gives 0 without a widget.
    return fWidget ? fWidget->fontMetrics().horizontalAdvance(ToQString(text)) : 0;
}

int TPaintCanvas::TextHeight(const std::string&) const { return fWidget ? fWidget->fontMetrics().height() : 0; }

// TPaintBox -----------------------------------------------------------------------------------

TPaintBox::TPaintBox(TForm& owner) : TControl(owner, new TPaintBoxWidget(owner.Widget()))
{
    // The widget gets a back pointer for its paint events, and the canvas keeps the widget for
    // measuring text.
    static_cast<TPaintBoxWidget*>(Widget())->fBox = this;
    fCanvas.fWidget = Widget();
}

TPaintBox::~TPaintBox() { static_cast<TPaintBoxWidget*>(Widget())->fBox = nullptr; }

void TPaintBox::Invalidate() { Widget()->update(); }

void TPaintBox::Paint(QPainter& painter)
{
    // The painter lives only for this paint event, so it is lent for the handler and taken back
    // afterwards; later draw calls then do nothing.
    fCanvas.fPainter = &painter;
    Fire(OnPaint);
    fCanvas.fPainter = nullptr;
}

} // namespace Platform
