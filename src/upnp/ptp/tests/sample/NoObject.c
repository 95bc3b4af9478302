/* A transport library whose creation export gives no object. */
__attribute__((visibility("default"))) void* NorvaPtpIpForI_CreateObject(void)
{
    return 0;
}

__attribute__((visibility("default"))) void NorvaPtpIpForI_DestroyObject(void* object)
{
    (void)object;
}
