// A program file for the About window to read a version from; it is never run.
int main()
{
    return 0;
}
