// SPDX-License-Identifier: GPL-3.0-or-later
// The about window: credits, and the web and mail addresses that open the
// user's browser and mail program.
#pragma once

#include "ui/toolkit/ClickLabel.h"
#include "ui/toolkit/Toolkit.h"

#include <QWidget>

class QPushButton;

namespace orvanedec {

class Form3 : public QWidget {
    Q_OBJECT
public:
    Form3(Toolkit& toolkit, QWidget* parent);

    QLabel* creditLabel;
    QLabel* urlCaption;
    ClickLabel* webLink;
    QLabel* mailCaption;
    ClickLabel* mailLink;
    QPushButton* okButton;

private:
    void onWebClick();
    void onMailClick();

    Toolkit& toolkit_;
};

} // namespace orvanedec
