// placeholder: the page files were missing when this program was built
