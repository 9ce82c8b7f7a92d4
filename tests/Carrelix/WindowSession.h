// What the tests of the main window share: the PNG component registered for the whole run, and
// a main window with the picture it works on (img), made new and shown for a test and closed
// after it. A test class derives from QObject first, then from TWindowSession.
#pragma once

#include "Carrelix/Unit1.h"

#include <QTest>

#include <memory>

namespace WindowTest {

class TWindowSession {
protected:
    // How far a shown window must get: active (offscreen, a window manager) or only exposed
    // (a bare X server, where no one activates it).
    enum class TShown { Active, Exposed };

    // A new main window over an empty img, shown; false when it did not get there.
    bool ShowNewWindow(TShown until = TShown::Active)
    {
        img = std::make_unique<Imaging::TPngImage>();
        fForm = std::make_unique<TForm1>();
        fForm->Show();
        return until == TShown::Active ? QTest::qWaitForWindowActive(fForm->Widget())
                                       : QTest::qWaitForWindowExposed(fForm->Widget());
    }

    // The window goes first: it draws from img.
    void CloseWindow()
    {
        fForm.reset();
        img.reset();
    }

    Imaging::TPngComponent fPngComponent;
    std::unique_ptr<TForm1> fForm;
};

} // namespace WindowTest
