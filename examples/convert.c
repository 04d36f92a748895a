/* Converts a HEIC file to JPEG through the module's narrow export, from C.
 * Build, in the project's folder: cc examples/convert.c -o convert -ldl
 * Run:                           ./convert /path/to/Velquin102.so IN.heic [OUT.jpg] */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* HRESULT HeicToJPEG(HWND, HINSTANCE, LPSTR, int), with the types this build gives them. */
typedef int32_t HRESULT;
typedef HRESULT (*HeicToJPEGFn)(void* window, void* instance, char* commandLine, int showCommand);

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        fprintf(stderr, "usage: convert MODULE IN.heic [OUT.jpg]\n");
        return 2;
    }
    /* A path with a slash: a bare name would be looked for in the system's library folders. */
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL)
    {
        fprintf(stderr, "convert: %s\n", dlerror());
        return 1;
    }
    HeicToJPEGFn heicToJpeg = (HeicToJPEGFn)dlsym(module, "HeicToJPEG");
    if (heicToJpeg == NULL)
    {
        fprintf(stderr, "convert: %s\n", dlerror());
        return 1;
    }
    /* SOURCE [DESTINATION [QUALITY [OVERWRITE]]], UTF-8, each path between double quotes so that its blanks stay in
     * it (a double quote inside would be written \", which this example leaves out). */
    char line[8192] = "";
    for (int i = 2; i < argc; ++i)
    {
        if (strchr(argv[i], '"') != NULL || strlen(line) + strlen(argv[i]) + 4 > sizeof line)
        {
            fprintf(stderr, "convert: %s holds a double quote or is too long for this example\n", argv[i]);
            return 2;
        }
        strcat(line, i > 2 ? " \"" : "\"");
        strcat(line, argv[i]);
        strcat(line, "\"");
    }
    HRESULT const result = heicToJpeg(NULL, NULL, line, 1);
    if (result != 0)
    {
        /* 0x80004005 (E_FAIL): the module says no more; its log says why when it kept one. */
        fprintf(stderr, "convert: HeicToJPEG answered 0x%08x\n", (unsigned)result);
        return 1;
    }
    /* The module stays loaded: its unload work runs at exit. */
    return 0;
}
