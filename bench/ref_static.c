/* ref_static.c - the least a CGI program can do: print a fixed reply. Linked statically. */
#include <stdio.h>

int main(void)
{
    fputs("Content-Type: text/plain; charset=\"UTF-8\"\r\n\r\n"
          "{\"selectedAirPlay\":[],\"success\":true}\n",
          stdout);
    return 1;
}
