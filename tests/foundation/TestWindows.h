/*
 * Three small windows built on the program's base window classes give the base-window tests real
 * widgets to work on. The login form holds a label with a tooltip, two edit boxes, a button, a
 * table with a two-column model, and a group box passed to MarkAsLanguageFrame that holds its own
 * label. The main window has a File menu holding one action and a separator. The third form counts
 * its LoadLanguage and SaveLanguage calls before passing them on to the base class. Every widget
 * and action is given a fixed object name.
 */
#pragma once
// Small windows built like the programs' windows, for the base-window tests.

#include "TMLForm.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

// A login window: caption, label with hint, password edit box, OK button, a data grid and a frame.
class TLoginTestFrm : public TMLForm {
    Q_OBJECT
public:
    explicit TLoginTestFrm(QWidget* Parent = nullptr) : TMLForm(Parent) {
        setObjectName(QStringLiteral("frmLogin_1"));
        setWindowTitle(QStringLiteral("Login"));
        auto* layout = new QVBoxLayout(this);
        lblUser = new QLabel(QStringLiteral("User"), this);
        lblUser->setObjectName(QStringLiteral("lblUser"));
        lblUser->setToolTip(QStringLiteral("Who you are"));
        edName = new QLineEdit(this);
        edName->setObjectName(QStringLiteral("edName"));
        edEnterPassword = new QLineEdit(this);
        edEnterPassword->setObjectName(QStringLiteral("edEnterPassword"));
        btnOk = new QPushButton(QStringLiteral("OK"), this);
        btnOk->setObjectName(QStringLiteral("btnOk"));
        // With auto-default off, the button does not become the default button when it takes
        // focus.
        btnOk->setAutoDefault(false);
        grid = new QTableView(this);
        grid->setObjectName(QStringLiteral("grdUsers"));
        // The model has no rows and two columns, one for each header label set below, and its
        // parent is the grid, so it is deleted with the grid.
        model = new QStandardItemModel(0, 2, grid);
        model->setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("ADMIN")});
        grid->setModel(model);
        frame = new QGroupBox(this);
        frame->setObjectName(QStringLiteral("frmInfo"));
        MarkAsLanguageFrame(frame);
        auto* frameLayout = new QVBoxLayout(frame);
        // lblInfo's parent is the group box, not the form, so it sits one level below the other
        // controls.
        lblInfo = new QLabel(QStringLiteral("Info"), frame);
        lblInfo->setObjectName(QStringLiteral("lblInfo"));
        frameLayout->addWidget(lblInfo);
        // Each pointer is cast to QWidget* so the braced list has a single element type; the
        // list's order is the layout's top-to-bottom order.
        for (QWidget* w : {static_cast<QWidget*>(lblUser), static_cast<QWidget*>(edName),
                           static_cast<QWidget*>(edEnterPassword), static_cast<QWidget*>(btnOk),
                           static_cast<QWidget*>(grid), static_cast<QWidget*>(frame)})
            layout->addWidget(w);
    }

    // The constructor sets every pointer, and each points to a child that the form deletes through
    // Qt's parent chain.
    QLabel* lblUser;
    QLineEdit* edName;
    QLineEdit* edEnterPassword;
    QPushButton* btnOk;
    QTableView* grid;
    QStandardItemModel* model;
    QGroupBox* frame;
    QLabel* lblInfo;
};

// A main window with a menu.
class TMainTestFrm : public TMLMainForm {
    Q_OBJECT
public:
    explicit TMainTestFrm(QWidget* Parent = nullptr) : TMLMainForm(Parent) {
        setObjectName(QStringLiteral("MainFrm"));
        setWindowTitle(QStringLiteral("Monitor"));
        mnuFile = menuBar()->addMenu(QStringLiteral("File"));
        mnuFile->setObjectName(QStringLiteral("mnuFile"));
        acExit = mnuFile->addAction(QStringLiteral("Exit"));
        acExit->setObjectName(QStringLiteral("acExit"));
        // The separator is a QAction too, so it is named like the real actions.
        QAction* sep = mnuFile->addSeparator();
        sep->setObjectName(QStringLiteral("N1"));
        setCentralWidget(new QWidget(this));
    }
    QMenu* mnuFile;
    QAction* acExit;
};

// A window that overrides the language routines.
class TOverrideTestFrm : public TMLForm {
    Q_OBJECT
public:
    using TMLForm::TMLForm;
    // FinalizeForm is called from this destructor, where virtual calls still reach this class's
    // overrides, so any saves it triggers are counted.
    ~TOverrideTestFrm() override { FinalizeForm(); }
    void LoadLanguage() override {
        ++Loads;
        TMLForm::LoadLanguage();
    }
    // SaveCounter lets a test count saves through an int it owns, which it can still read after
    // the form and its Saves field are destroyed.
    bool SaveLanguage(bool Exactly) override {
        ++Saves;
        if (SaveCounter)
            ++*SaveCounter;
        return TMLForm::SaveLanguage(Exactly);
    }
    int Loads = 0;
    int Saves = 0;
    int* SaveCounter = nullptr;
};
