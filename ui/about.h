// SPDX-License-Identifier: MIT
#pragma once

// The About box: names the program and says what it is for. Each opening
// makes a fresh box; nothing of it survives its closing.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tavrolin {

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QPushButton* btnOK;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;

    void FormCreate();
    void Label3DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CentreOverParent();
};

} // namespace tavrolin
