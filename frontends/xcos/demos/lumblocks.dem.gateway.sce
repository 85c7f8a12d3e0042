// The demos of the lumblocks toolbox, listed in Scilab's demonstrations.
function subdemolist = lumblocks_demos()
    here = get_absolute_file_path("lumblocks.dem.gateway.sce");
    subdemolist = ["Least squares with lumpseudo and lumprod", "least_squares.dem.sce"];
    subdemolist(:, 2) = here + subdemolist(:, 2);
endfunction
subdemolist = lumblocks_demos();
clear lumblocks_demos;
