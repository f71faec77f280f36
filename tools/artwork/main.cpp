// Draws the program's pictures into res/images; run by hand after changing the artwork:
//   QT_QPA_PLATFORM=offscreen build/tools/artwork/orbex-artwork res/images
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

void DrawMainWindowArt(const QString& outDir);
void DrawPortSettingArt(const QString& outDir);
void DrawHelpArt(const QString& outDir);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbex-artwork OUTPUT_DIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    DrawMainWindowArt(outDir);
    DrawPortSettingArt(outDir);
    DrawHelpArt(outDir);
    return 0;
}
