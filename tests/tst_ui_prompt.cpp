/*
 * Checks that DialogPrompt::showMessage opens a modal QMessageBox that shows the given title and
 * text, takes its icon from the Prompt kind, and has a single accept-role "OK" button. A
 * zero-delay timer queued before the call fires inside the box's own event loop, records what it
 * sees and accepts the box so that showMessage returns.
 */
#include "ui/prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// The real dialogs behind the prompt seam: the kind of box decides its icon,
// and a single OK closes it.
class TestUiPrompt : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxes_data();
    void messageBoxes();
};

void TestUiPrompt::messageBoxes_data()
{
    // Kinds and icons are stored as int so that rows can hold them; the test casts them back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("information") << int(Prompt::Kind::Information) << int(QMessageBox::Information);
    QTest::newRow("warning") << int(Prompt::Kind::Warning) << int(QMessageBox::Warning);
    QTest::newRow("critical") << int(Prompt::Kind::Critical) << int(QMessageBox::Critical);
}

void TestUiPrompt::messageBoxes()
{
    QFETCH(int, kind);
    QFETCH(int, icon);

    QString seenTitle, seenText;
    // No QMessageBox icon is -1, so if the timer finds no message box this stays -1 and the icon
    // comparison fails.
    int seenIcon = -1;
    QStringList buttons;
    // The box is modal: inspect and close it from inside its own event loop.
    QTimer::singleShot(0, [&] {
        auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        // A button of any other role is listed as "?", so an extra Cancel or similar button makes
        // the list differ from { "OK" }.
        for (QAbstractButton *button : box->buttons())
            buttons.append(box->buttonRole(button) == QMessageBox::AcceptRole
                    ? button->text()
                    : QStringLiteral("?"));
        // Accepting ends the modal loop; without it showMessage would never return and the test
        // would hang.
        box->accept();
    });

    DialogPrompt prompt;
    prompt.showMessage(Prompt::Kind(kind), nullptr, QStringLiteral("Communication error!"),
        QStringLiteral("Timeout!\r\nMake sure all cables are connected!"));

    QCOMPARE(seenTitle, QStringLiteral("Communication error!"));
    QCOMPARE(seenText, QStringLiteral("Timeout!\r\nMake sure all cables are connected!"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(buttons, QStringList({ "OK" }));
}

QTEST_MAIN(TestUiPrompt)
#include "tst_ui_prompt.moc"
