/* A transport library that lacks its destruction export. */
__attribute__((visibility("default"))) void* NorvaPtpIpForI_CreateObject(void)
{
    return 0;
}
