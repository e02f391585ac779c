// Code that each warning the project promises rejects, one case for each WARNED_ macro.
#if defined(WARNED_SHADOW)
int shadows(int value) {
    int sum = value;
    {
        int value = 2;
        sum += value;
    }
    return sum;
}
#elif defined(WARNED_CONVERSION)
short narrows(long value) { return value; }
#elif defined(WARNED_SIGN_CONVERSION)
unsigned mixesSigns(int value) { return value; }
#elif defined(WARNED_OLD_STYLE_CAST)
int castsTheOldWay(double value) { return (int)value; }
#endif
