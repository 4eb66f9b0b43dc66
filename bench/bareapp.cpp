// The least a Qt widgets program does before its event loop runs: the floor
// the program's start-up is set against.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.show();
    return application.exec();
}
