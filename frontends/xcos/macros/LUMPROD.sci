function [x, y, typ] = LUMPROD(job, arg1, arg2)
    // The product block: Z = X*Y for X (m x p) and Y (p x n); dialog
    // parameter [m p n].
    x = [];
    y = [];
    typ = [];
    select job
    case "set" then
        x = arg1;
        exprs = x.graphics.exprs;
        while %t do
            [ok, dims, exprs] = scicos_getvalue(["Set lumprod parameters"; "The product Z = X*Y of X (m x p) and Y (p x n)"], "Dimensions [m p n]: rows of X, columns of X (rows of Y), columns of Y", list("vec", -1), exprs);
            if ~ok then
                break
            end
            [model, refusal] = lumprod_ports(x.model, dims);
            if refusal == "" then
                x.graphics.exprs = exprs;
                x.model = model;
                break
            end
            message(refusal);
        end
    case "define" then
        dims = [2 2 2];
        [model, refusal] = lumprod_ports(lumblocks_model(), dims);
        if refusal <> "" then
            error(refusal);
        end
        x = standard_define([4 3], model, sci2exp(dims), []);
        x = lumblocks_style(x, ["X"; "Y"], "Z");
    end
endfunction

function [model, refusal] = lumprod_ports(model, dims)
    [model, refusal] = lumblocks_ports(model, "lumprod", list(dims));
endfunction
