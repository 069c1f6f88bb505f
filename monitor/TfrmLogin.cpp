#include "TfrmLogin.h"

#include "MLWindowLanguage.h"
#include "MLfmt.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

TfrmLogin::TfrmLogin(const QList<TUsrRec>& UsrList, TPasswordCheck Check, QWidget* Parent)
    : TMLForm(Parent), FCheck(std::move(Check)) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login"));
    setModal(true);

    gbxLogin = new QGroupBox(this);
    gbxLogin->setObjectName(QStringLiteral("gbxLogin"));
    lbSelectUser = new QLabel(QStringLiteral("Select User"), gbxLogin);
    lbSelectUser->setObjectName(QStringLiteral("lbSelectUser"));
    cmbxUserNames = new QComboBox(gbxLogin);
    cmbxUserNames->setObjectName(QStringLiteral("cmbxUserNames"));
    cmbxUserNames->setEditable(true);
    cmbxUserNames->setInsertPolicy(QComboBox::NoInsert);
    // Names may be long (255 characters): the box keeps its width and the list cuts them; each
    // name, and the chosen one, is whole in its tip.
    cmbxUserNames->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbxUserNames->setMinimumContentsLength(NameChars);
    connect(cmbxUserNames, &QComboBox::currentTextChanged, cmbxUserNames,
            [this](const QString& Text) { cmbxUserNames->setToolTip(PlainTextToolTip(Text)); });
    lbEnterPassword = new QLabel(QStringLiteral("Enter Password"), gbxLogin);
    lbEnterPassword->setObjectName(QStringLiteral("lbEnterPassword"));
    edEnterPassword = new QLineEdit(gbxLogin);
    edEnterPassword->setObjectName(QStringLiteral("edEnterPassword"));
    edEnterPassword->setEchoMode(QLineEdit::Password);
    lbSelectUser->setBuddy(cmbxUserNames);
    lbEnterPassword->setBuddy(edEnterPassword);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btn1 = new QPushButton(QStringLiteral("Cancel"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    connect(btnOk, &QPushButton::clicked, this, &TfrmLogin::btnOkClick);
    connect(btn1, &QPushButton::clicked, this, &QDialog::reject);

    auto* box = new QVBoxLayout(gbxLogin);
    box->addWidget(lbSelectUser);
    box->addWidget(cmbxUserNames);
    box->addWidget(lbEnterPassword);
    box->addWidget(edEnterPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn1);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbxLogin);
    layout->addLayout(buttons);
    resize(288, 152);

    // The names in list order (the store orders them by name); none selected, the text empty.
    cmbxUserNames->clear();
    for (const TUsrRec& r : UsrList) {
        cmbxUserNames->addItem(r.name, r.uid);
        cmbxUserNames->setItemData(cmbxUserNames->count() - 1, PlainTextToolTip(r.name), Qt::ToolTipRole);
        FUsrIds.append(r.uid);
    }
    cmbxUserNames->setCurrentIndex(-1);
    cmbxUserNames->clearEditText();
    edEnterPassword->clear();

    InitializeForm();
    // The content keeps one size whatever the names: the dialog opens at its designed size in its
    // saved place. A saved width would carry the one a long name once forced on it.
    resize(QSize(288, 152).expandedTo(minimumSizeHint()));
}

void TfrmLogin::btnOkClick() {
    // Only a name chosen from the list counts; a typed text that is no entry does nothing.
    const int index = cmbxUserNames->currentIndex();
    if (index < 0 || index >= FUsrIds.size() ||
        cmbxUserNames->currentText() != cmbxUserNames->itemText(index))
        return;
    const int uid = FUsrIds[index];
    if (!FCheck || !FCheck(uid, edEnterPassword->text())) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        GetLocalizedMessage(QStringLiteral("Bad password")), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    FUsrId = uid;
    accept();
}

namespace {

// Tests of the real program log in through TAVOMON_TEST_LOGIN="NAME\nPASSWORD": the first login
// of the process chooses NAME and types PASSWORD, then presses OK, as an operator would; the
// password is checked as always (a wrong one shows its message and the dialog waits). Nothing
// else reads the variable.
void typeTestLogin(TfrmLogin& Dialog) {
    static std::atomic<bool> used{false};
    const QString typed = qEnvironmentVariable("TAVOMON_TEST_LOGIN");
    if (typed.isEmpty() || used.exchange(true))
        return;
    // The password is not handed on to anything the program starts.
    qunsetenv("TAVOMON_TEST_LOGIN");
    const qsizetype split = typed.indexOf(u'\n');
    if (split < 0)
        return;
    Dialog.cmbxUserNames->setCurrentIndex(
        Dialog.cmbxUserNames->findText(typed.left(split), Qt::MatchExactly));
    Dialog.edEnterPassword->setText(typed.mid(split + 1));
    QTimer::singleShot(0, Dialog.btnOk, &QPushButton::click);
}

} // namespace

bool ShowLoginDialog(const QList<TUsrRec>& UsrList, TPasswordCheck Check, int& UsrId) {
    auto dialog = std::make_unique<TfrmLogin>(UsrList, std::move(Check), QApplication::activeWindow());
    typeTestLogin(*dialog);
    const bool ok = dialog->exec() == QDialog::Accepted;
    UsrId = dialog->UsrId();
    return ok;
}
