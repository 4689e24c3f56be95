// RECLIST program entry (the record loop is built in the reclist library).
int main()
{
    return 0;
}
