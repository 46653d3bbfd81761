/*
 * Builds a fixed 320 by 240 dialog that deletes itself on closing, and makes a rejected dialog
 * answer IDCANCEL.
 */
#include "uFrmLua.h"

#include "uMessageBox.h"

TFrmLua::TFrmLua(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(320, 240);
}

void TFrmLua::reject()
{
    done(IDCANCEL);
}
