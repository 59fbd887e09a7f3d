// The entry of a Windows window program (tarnwick.exe has no console): the
// system starts it at WinMain, which hands the command line to main. The
// arguments are UTF-8, as the program's manifest asks of Windows.
#include <cstdlib>
#include <windows.h>

int main(int argc, char** argv);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return main(__argc, __argv);
}
