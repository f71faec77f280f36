#include "app/COrbexApp.h"

int main(int argc, char** argv)
{
    COrbexApp app(argc, argv);
    app.InitInstance();
    return 0;
}
