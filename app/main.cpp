// QuarvexDemoAdo: the desktop window for comparing two MS SQL schemas.
#include "Unit1Ado.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    qvr::TForm1 form;
    form.show();
    return app.exec();
}
