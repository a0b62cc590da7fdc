// SPDX-License-Identifier: MIT
// The window on Windows: a file on a share opens and saves by the share's
// name, as the dialogs give it ("//host/share/..." or "\\host\share\...").

#include "tests/gui/GuiTest.h"
#include "tests/support/Samples.h"
#include "tests/support/SharedFolder.h"
#include "ui/MainUnit.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavrolin::TMainForm;

namespace {

// Types name into the dialog's name field, as a user would, and takes it.
TModalScript::TStep Type(const QString& name)
{
    return [name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(name);
        static_cast<QDialog*>(dialog)->accept();
        EXPECT_FALSE(dialog->isVisible()) << "the dialog did not take " << name.toStdString();
    };
}

TEST(MainFormOnWindows, OpensAndSavesOnAShare)
{
    TSharedFolder share;
    const QString unc = QString::fromStdWString(share.Unc());
    for (const QString& folder : {unc + "\\", QString(unc).replace('\\', '/') + "/"}) {
        SCOPED_TRACE(folder.toStdString());
        WriteBytes(share.Local() / "in.hex", kUnsorted);
        std::filesystem::remove(share.Local() / "out.hex");
        TMainForm form;
        form.show();
        WaitFor("the main window to be shown",
                [&form] { return form.windowHandle() && form.windowHandle()->isExposed(); });
        {
            TModalScript script({Type(folder + "in.hex")});
            QTest::mouseClick(form.btnOpen, Qt::LeftButton);
            EXPECT_TRUE(script.Done());
        }
        EXPECT_EQ(form.StatusText(), "Ready to sort: Click Sort & Save");
        {
            TModalScript script({Type(folder + "out.hex")});
            QTest::mouseClick(form.btnSave, Qt::LeftButton);
            EXPECT_TRUE(script.Done());
        }
        EXPECT_EQ(form.StatusText(), unc + "\\out.hex sorted!");
        EXPECT_EQ(ReadBytes(share.Local() / "out.hex"), kSorted);
        EXPECT_EQ(TTempFolder::ListingOf(share.Local()), "in.hex;out.hex;");
    }
}

} // namespace
