/* empty-c: a C program that does nothing, against which empty-core.exe
 * shows what starting Qt Core costs by itself under Wine (see
 * breakdown-under-wine.sh). */
int main(void)
{
    return 0;
}
